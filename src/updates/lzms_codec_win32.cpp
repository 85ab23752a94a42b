#include "updates/lzms_codec.h"

#include <windows.h>

#include <compressapi.h>

namespace {

// The Compression API is looked up at run time: a Cabinet.dll without it (some compatibility layers
// ship none) must not end the program on the first call. There the in-process decoder unpacks instead;
// packing (only the maintainers' tools pack) has no such stand-in.
struct CompressionApi {
  decltype(&CreateDecompressor) create_decompressor = nullptr;
  decltype(&Decompress) decompress = nullptr;
  decltype(&CloseDecompressor) close_decompressor = nullptr;
  decltype(&CreateCompressor) create_compressor = nullptr;
  decltype(&Compress) compress = nullptr;
  decltype(&CloseCompressor) close_compressor = nullptr;
  // The close function counts too, since a handle that could be opened but not closed would be of
  // no use to ApiDecoder.
  bool decoding() const { return create_decompressor && decompress && close_decompressor; }
  bool encoding() const { return create_compressor && compress && close_compressor; }
};

template <typename F>
void look_up(HMODULE module, const char* name, F& function) {
  // A missing export leaves the pointer null, which decoding() and encoding() then report.
  function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The static is filled once, even when several threads ask first. The library is never unloaded,
// so the pointers stay valid until the program ends.
const CompressionApi& api() {
  static const CompressionApi found = [] {
    CompressionApi a;
    // Searches only the system directory, so a cabinet.dll beside the program is not picked up.
    HMODULE cabinet = LoadLibraryExW(L"cabinet.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!cabinet) return a;
    look_up(cabinet, "CreateDecompressor", a.create_decompressor);
    look_up(cabinet, "Decompress", a.decompress);
    look_up(cabinet, "CloseDecompressor", a.close_decompressor);
    look_up(cabinet, "CreateCompressor", a.create_compressor);
    look_up(cabinet, "Compress", a.compress);
    look_up(cabinet, "CloseCompressor", a.close_compressor);
    return a;
  }();
  return found;
}

// Raw mode: the container's blocks are handled by our own reader, the system only sees single blocks.
constexpr DWORD raw_lzms = COMPRESS_ALGORITHM_LZMS | COMPRESS_RAW;

class ApiDecoder : public LzmsDecoder {
 public:
  explicit ApiDecoder(DECOMPRESSOR_HANDLE h) : h_(h) {}
  ~ApiDecoder() override { api().close_decompressor(h_); }
  bool decode(std::string_view block, char* out, std::size_t size) override {
    SIZE_T produced = 0;
    // A block that unpacks to fewer bytes than expected counts as damaged, even though the call
    // succeeded.
    return api().decompress(h_, const_cast<char*>(block.data()), block.size(), out, size, &produced) && produced == size;
  }

 private:
  DECOMPRESSOR_HANDLE h_;
};

class ApiEncoder : public LzmsEncoder {
 public:
  explicit ApiEncoder(COMPRESSOR_HANDLE h) : h_(h) {}
  ~ApiEncoder() override { api().close_compressor(h_); }
  std::size_t encode(std::string_view block, char* out, std::size_t capacity) override {
    SIZE_T produced = 0;
    // `produced` counts only on success: when the buffer is too small, the API can store the size
    // it would need there.
    return api().compress(h_, const_cast<char*>(block.data()), block.size(), out, capacity, &produced) ? produced : 0;
  }

 private:
  COMPRESSOR_HANDLE h_;
};

}  // namespace

std::unique_ptr<LzmsDecoder> make_lzms_decoder(std::size_t max_block) {
  DECOMPRESSOR_HANDLE h = nullptr;
  if (api().decoding() && api().create_decompressor(raw_lzms, nullptr, &h)) return std::make_unique<ApiDecoder>(h);
  return make_inprocess_lzms_decoder(max_block);
}

std::unique_ptr<LzmsEncoder> make_lzms_encoder(std::size_t, bool) {
  COMPRESSOR_HANDLE h = nullptr;
  // The table is tested first, as create_compressor may be null.
  if (!api().encoding() || !api().create_compressor(raw_lzms, nullptr, &h)) return nullptr;
  return std::make_unique<ApiEncoder>(h);
}
