#include "resources/embedded.h"

#include <windows.h>

namespace {

// A resource of the program file (resources/windows/resources.rc.in); its bytes stay mapped for the run.
std::string_view program_resource(const wchar_t* name) {
  HRSRC found = FindResourceW(nullptr, name, MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!found) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return {};
  return {static_cast<const char*>(bytes), std::size_t(SizeofResource(nullptr, found))};
}

}  // namespace

std::string_view logo_resource() { return program_resource(L"LOGO"); }

std::string_view logo_small_resource() { return program_resource(L"LOGO_SMALL"); }

std::string_view cinzel_resource() { return program_resource(L"CINZEL"); }
