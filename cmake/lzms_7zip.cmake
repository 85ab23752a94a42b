# 7-Zip's LZMS decoder, from Debian's 7zip source package (scripts/fetch-windows-sources.sh fetches it;
# nothing of it is kept in this tree): the Windows program's decoder where the system's Compression API
# is missing, and on Linux the second decoder that the tests, the fuzz target and the benchmark hold
# against wimlib. korvo_lzms_7zip: its sources as its maker ships them, under src/updates' own wrapper.
if(WIN32)
  set(korvo_7zip ${KORVO_THIRD_PARTY}/7zip)  # fetched with the other Windows sources
else()
  # The same cache of fetched sources as the Windows build's, so that a machine fetches it once.
  set(KORVO_SOURCES_CACHE ${PROJECT_SOURCE_DIR}/build-windows/third_party CACHE PATH
    "where scripts/fetch-windows-sources.sh unpacks the fetched sources")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-windows-sources.sh ${KORVO_SOURCES_CACHE} 7zip
    RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "7-Zip's sources could not be fetched (scripts/fetch-windows-sources.sh)")
  endif()
  set(korvo_7zip ${KORVO_SOURCES_CACHE}/7zip)
endif()

set(korvo_7zip_sources ${korvo_7zip}/CPP/7zip/Compress/LzmsDecoder.cpp ${korvo_7zip}/C/HuffEnc.c
  ${korvo_7zip}/C/Sort.c ${korvo_7zip}/C/Alloc.c)
# Its warnings are not ours to fix. Its x86 filter adds and subtracts 32-bit addresses in signed
# integers and relies on their wrapping round, which -fwrapv makes defined (a damaged block meets it).
set_source_files_properties(${korvo_7zip_sources} PROPERTIES COMPILE_OPTIONS "-w;-fwrapv")
add_library(korvo_lzms_7zip STATIC ${PROJECT_SOURCE_DIR}/src/updates/lzms_decoder_7zip.cpp ${korvo_7zip_sources})
target_include_directories(korvo_lzms_7zip PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_include_directories(korvo_lzms_7zip SYSTEM PRIVATE ${korvo_7zip})
# By design, not findings: it loads words from any address, as x86 allows (7-Zip's MY_CPU_LE_UNALIGN), and
# its bit reader shifts a word by 32 when it reads no bits (a result it then masks to nothing). The memory
# checks and the rest stay on.
if(KORVO_SANITIZE MATCHES undefined)
  target_compile_options(korvo_lzms_7zip PRIVATE -fno-sanitize=alignment,shift,signed-integer-overflow)
endif()

# 7-Zip's SHA-256 from the same sources, with the processor's SHA instructions where it has them: the
# Windows program's digest under Wine (whose CNG is several times slower), and on Linux held against
# OpenSSL's by the tests. korvo_sha256_7zip: its sources as its maker ships them, under src/updates' wrapper.
set(korvo_7zip_sha256_sources ${korvo_7zip}/C/Sha256.c ${korvo_7zip}/C/Sha256Opt.c ${korvo_7zip}/C/CpuArch.c)
set_source_files_properties(${korvo_7zip_sha256_sources} PROPERTIES COMPILE_OPTIONS -w)
add_library(korvo_sha256_7zip STATIC ${PROJECT_SOURCE_DIR}/src/updates/sha256_7zip.cpp ${korvo_7zip_sha256_sources})
target_include_directories(korvo_sha256_7zip PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_include_directories(korvo_sha256_7zip SYSTEM PRIVATE ${korvo_7zip})
# Its block functions load 32-bit words from any address, as x86 allows.
if(KORVO_SANITIZE MATCHES undefined)
  target_compile_options(korvo_sha256_7zip PRIVATE -fno-sanitize=alignment)
endif()
