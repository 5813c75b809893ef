#pragma once
// A progressive JPEG with one scan per coefficient and component (190 scans): valid by the
// standard, and a classic way to make a decoder loop over the image many times.

#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/media/texture.h"

namespace zestory::test {

// `t` encoded as an RGBA JPEG with libjpeg's defaults, after `progression` has chosen its scans.
template <typename Progression>
std::vector<uint8_t> EncodeJpegWith(zs::Texture& t, Progression&& progression) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(t.width);
    c.image_height = JDIMENSION(t.height);
    c.input_components = 4;
    c.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&c);
    progression(c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = t.Pixel(0, int(c.next_scanline));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

inline std::vector<uint8_t> ManyScanJpeg(zs::Texture& t) {
    std::vector<jpeg_scan_info> scans;  // read by jpeg_start_compress, so it outlives the call
    return EncodeJpegWith(t, [&](jpeg_compress_struct& c) {
        jpeg_scan_info dc{};
        dc.comps_in_scan = 3;
        dc.component_index[0] = 0, dc.component_index[1] = 1, dc.component_index[2] = 2;
        scans.push_back(dc);
        for (int comp = 0; comp < 3; ++comp)
            for (int k = 1; k < 64; ++k) {
                jpeg_scan_info s{};
                s.comps_in_scan = 1;
                s.component_index[0] = comp;
                s.Ss = k;
                s.Se = k;
                scans.push_back(s);
            }
        c.scan_info = scans.data();
        c.num_scans = int(scans.size());
    });
}

}  // namespace zestory::test
