// The user's own folders, where pickers start: the home folder, the documents folder, and PCSX2's
// memory card folder (its native, Flatpak and Windows places).
#pragma once

#include <filesystem>

// $HOME on Linux, the profile folder on Windows; empty when unknown.
std::filesystem::path home_folder();
// The documents folder (on Linux $HOME/Documents); empty when unknown.
std::filesystem::path documents_folder();
// The first of PCSX2's memory card folders that exists: ~/.config/PCSX2/memcards,
// ~/.var/app/net.pcsx2.PCSX2/config/PCSX2/memcards (Flatpak), Documents/PCSX2/memcards; empty for none.
std::filesystem::path pcsx2_memory_card_folder();
