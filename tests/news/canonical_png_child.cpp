// A separate process for the determinism test: canonicalises the image file named first, as
// "image/png" with a fresh quota, and writes the result to the file named second. Exit code 0 on
// success; 1 with the refusal text on standard error.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "news/canonicalize_image.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: canonical_png_child <image> <output>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  tarnwhistle::news::ImageQuota quota;
  const auto png = tarnwhistle::news::canonicalize_image(image, "image/png", quota);
  if (!png) {
    std::cerr << png.error() << '\n';
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << *png;
  return out ? 0 : 1;
}
