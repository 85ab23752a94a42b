// What a picture's bytes must hold before the decoder sees them. stb_image decodes whatever a file's
// signature says and puts no bound on its own work: a progressive JPEG with its last scan repeated costs
// a pass over the whole picture for every copy, and a PNG's data may inflate far past what its pixels
// need (stb keeps the surplus in memory). These checks walk the file's structure, which costs little
// beside the decoding, and refuse what a real picture never holds.
#pragma once

#include "gfx/image.h"

#include <cstdint>
#include <string>
#include <string_view>

// A JPEG's scans. The usual encoders' progressions write at most 18 (libjpeg's for four channels; 10 for
// colour); each scan costs a pass over the whole picture.
inline constexpr int max_jpeg_scans = 32;
// A PNG's stored (compressed) data may exceed what its pixels need by a quarter and this much: deflate's
// worst case on noise is an eighth over.
inline constexpr std::uint64_t png_data_slack = 64 * 1024;

// The bytes a PNG's pixel data inflates to for its header's fields: a filter byte and the packed pixels of
// each row (of each of the seven passes when interlaced). 0 when the fields are not a valid combination.
std::uint64_t png_data_size(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                            bool interlaced);

// True when the bytes are a picture of `kind` within the limits: the kind's signature; at most max_pixels;
// for a JPEG at most max_jpeg_scans scans, and only tables that fit and were defined before a scan uses
// them; for a PNG stored data of at most png_data_size + a quarter + png_data_slack bytes. Otherwise false
// with `why`, a short lower-case fragment ("not a PNG").
bool image_within_limits(std::string_view bytes, ImageKind kind, std::size_t max_pixels, std::string& why);

// The most any one buffer the decoder grows may hold for this PNG: twice its inflated data's size (the
// decoder doubles its buffer as the data comes), or twice its stored data, and png_data_slack. Data that
// inflates past it fails to decode; stb would otherwise hold all of it.
std::uint64_t png_buffer_limit(std::string_view png);

// The PNG without its empty IDAT chunks, or "" when it has none. They hold nothing, but stb copies the
// zero bytes of one that comes first to a buffer it has not made yet.
std::string png_without_empty_data_chunks(std::string_view png);
