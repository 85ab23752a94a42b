#include "fake_steam.h"

#include "platform/processes.h"
#include "steam/steam_discovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

void write_program(const fs::path& path, const std::string& script) {
  write_text_file(path, "#!/bin/sh\n" + script);
  fs::permissions(path, fs::perms::owner_all);
}

std::string quoted(const fs::path& path) { return shell_quote(path.string()); }

}  // namespace

// dir_ is declared before the two environment members, so its path is ready for them. The old PATH
// stays behind the new folder because the scripts still need touch, sleep, seq and cat.
FakeSteam::FakeSteam()
    : home_env_("HOME", (dir_ / "home").c_str()),
      path_env_("PATH", ((dir_ / "bin").string() + ":" + std::getenv("PATH")).c_str()) {
  fs::create_directories(home());
  // The & puts the whole test-or-wait list in the background, so the script returns at once and
  // "stop" appears 0.3 s later.
  const std::string stop_later = "[ -e " + quoted(dir_ / "never_close") + " ] || { sleep 0.3; touch " +
                                 quoted(dir_ / "stop") + "; } &\n";
  write_program(dir_ / "shutdown_request", "printf '%s\\n' \"$*\" >> " + quoted(dir_ / "shutdown.log") + "\n" + stop_later);
  write_program(dir_ / "bin" / "flatpak", "printf '%s\\n' \"$*\" >> " + quoted(dir_ / "flatpak.log") + "\n" + stop_later);
  write_program(dir_ / "bin" / "xdg-open", "printf '%s\\n' \"$*\" >> " + quoted(dir_ / "opened.log") + "\n");
  write_program(dir_ / "bin" / "zenity", "printf '%s\\n' \"$*\" >> " + quoted(dir_ / "questions.log") + "\nexit $(cat " +
                                             quoted(dir_ / "answer") + ")\n");
  answer(false);
}

FakeSteam::~FakeSteam() { stop_steam(); }

fs::path FakeSteam::install(const std::string& relative) {
  folder_ = home() / relative;
  fs::create_directories(folder_ / "userdata");
  // The copy takes the execute permission along, and overwriting lets a test install twice into
  // one folder.
  fs::copy_file(dir_ / "shutdown_request", folder_ / "steam.sh", fs::copy_options::overwrite_existing);
  return folder_;
}

fs::path FakeSteam::add_user(const std::string& id) {
  fs::create_directories(config(id));
  return config(id);
}

void FakeSteam::write_login_users(const std::string& text) { write_text_file(folder_ / "config" / "loginusers.vdf", text); }

void FakeSteam::write_registry(const std::string& active, const std::string& relative) {
  write_text_file(home() / relative,
                  "\"Registry\"\n{\n\t\"HKCU\"\n\t{\n\t\t\"Software\"\n\t\t{\n\t\t\t\"Valve\"\n\t\t\t{\n\t\t\t\t\"Steam\"\n"
                  "\t\t\t\t{\n\t\t\t\t\t\"AutoLoginUser\"\t\t\"someone\"\n\t\t\t\t\t\"ActiveProcess\"\n\t\t\t\t\t{\n"
                  "\t\t\t\t\t\t\"pid\"\t\t\"4242\"\n\t\t\t\t\t\t\"ActiveUser\"\t\t\"" + active +
                      "\"\n\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
}

void FakeSteam::start_process_named(const std::string& name) {
  stop_steam();
  // Only after the previous process has ended: a leftover "stop" would make the new one quit at
  // its first check.
  fs::remove(dir_ / "stop");
  // Five minutes at most: a test that failed before stopping it must not leave it running.
  write_program(dir_ / "standin" / name, "for i in $(seq 6000); do [ -e " + quoted(dir_ / "stop") +
                                             " ] && break; sleep 0.05; done\n");
  int error = 0;
  ASSERT_TRUE(start_process(dir_ / "standin" / name, {}, ProcessOptions{}, steam_pid_, error)) << error;
}

void FakeSteam::start_steam() {
  start_process_named("steam");
  ASSERT_TRUE(wait_until([] { return is_steam_running(); }));
}

void FakeSteam::close_on_request(bool closes) {
  if (closes) fs::remove(dir_ / "never_close");
  else write_text_file(dir_ / "never_close", "");
}

// Also true after stop_steam(), and possibly one 0.05 s poll before the process is gone.
bool FakeSteam::steam_stopped() const { return fs::exists(dir_ / "stop"); }

void FakeSteam::stop_steam() {
  if (steam_pid_ < 0) return;
  write_text_file(dir_ / "stop", "");
  wait_for_process(steam_pid_);
  steam_pid_ = -1;
}

// The zenity script reads this file at each question, so the answer can change between two.
void FakeSteam::answer(bool yes) { write_text_file(dir_ / "answer", yes ? "0" : "1"); }

