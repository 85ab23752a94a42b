// A desktop for pages drawn headless: it notes each question, pick and folder a page hands it, one line
// each in log(), and answers as the test set it, the same on every system.
#pragma once

#include "ui/page_context.h"

#include <filesystem>
#include <string>

class FakeDesktop {
 public:
  bool answer = false;               // to every question
  std::filesystem::path picked;      // what either picker returns; empty: cancelled
  bool opens = true;                 // whether a folder can be opened

  // "asked <caption>: <text>", "picked a memory card", "picked a mod", "opened <folder>",
  // "opened address <address>", "opened the file <file>", "picked a disc image", "picked a card to write".
  const std::string& log() const { return log_; }
  void clear_log() { log_.clear(); }

  PageDesktop desktop() {
    return {[this](const std::string& caption, const std::string& text) {
              log_ += "asked " + caption + ": " + text + "\n";
              return answer;
            },
            [this] {
              log_ += "picked a memory card\n";
              return picked;
            },
            [this] {
              log_ += "picked a mod\n";
              return picked;
            },
            [this](const std::filesystem::path& folder) {
              log_ += "opened " + folder.string() + "\n";
              return opens;
            },
            [this](const std::string& address) {
              log_ += "opened address " + address + "\n";
              return opens;
            },
            [this](const std::filesystem::path& file) {
              log_ += "opened the file " + file.string() + "\n";
              return opens;
            },
            [this](const std::filesystem::path&) {
              log_ += "picked a disc image\n";
              return picked;
            },
            [this] {
              log_ += "picked a card to write\n";
              return picked;
            }};
  }

 private:
  std::string log_;
};
