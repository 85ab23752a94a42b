// Windows tests: a predefined registry key (HKEY_CURRENT_USER, HKEY_CLASSES_ROOT) made a fresh, empty key
// for this process alone while the object lives, so that a test's values never reach the Wine prefix that
// every test shares. The key is removed at the end.
#pragma once

#include <windows.h>

#include <string>

class PrivateRegistryKey {
 public:
  PrivateRegistryKey(HKEY predefined, const wchar_t* purpose)
      : predefined_(predefined),
        name_(std::wstring(L"Software\\KorvoTests\\") + purpose + L"-" + std::to_wstring(GetCurrentProcessId())) {
    ok_ = RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, &key_, nullptr) == ERROR_SUCCESS &&
          RegOverridePredefKey(predefined_, key_) == ERROR_SUCCESS;
  }
  ~PrivateRegistryKey() {
    RegOverridePredefKey(predefined_, nullptr);
    if (key_) RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
  }
  PrivateRegistryKey(const PrivateRegistryKey&) = delete;
  PrivateRegistryKey& operator=(const PrivateRegistryKey&) = delete;
  bool ok() const { return ok_; }

 private:
  HKEY predefined_;
  std::wstring name_;
  HKEY key_ = nullptr;
  bool ok_ = false;
};

// Sets a value under the predefined key (its sub-key made as needed); true when it was written.
inline bool set_registry_text(HKEY root, const std::wstring& key, const wchar_t* value, const std::wstring& text) {
  return RegSetKeyValueW(root, key.c_str(), value, REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t))) ==
         ERROR_SUCCESS;
}
inline bool set_registry_dword(HKEY root, const std::wstring& key, const wchar_t* value, DWORD number) {
  return RegSetKeyValueW(root, key.c_str(), value, REG_DWORD, &number, sizeof number) == ERROR_SUCCESS;
}
