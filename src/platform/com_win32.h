// COM for the calling thread, as shell calls and the common dialogs want it (apartment-threaded, no
// OLE 1 DDE), for as long as the object lives. A thread whose COM is already set up another way keeps it.
#pragma once

#include <objbase.h>

class ComForThisThread {
 public:
  ComForThisThread() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComForThisThread() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComForThisThread(const ComForThisThread&) = delete;
  ComForThisThread& operator=(const ComForThisThread&) = delete;

 private:
  HRESULT result_;
};
