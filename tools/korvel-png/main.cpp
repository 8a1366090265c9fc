// korvel-png OUTDIR [GROUP...]: writes the images of every registered group
// (or of the named ones) into OUTDIR as PNG files.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_registry.h"
#include "png.h"

int main(int argc, char** argv) {
  using namespace korvel::png_tool;
  // Without OUTDIR it prints the usage with every registered group's name and exits with 2.
  if (argc < 2) {
    std::fprintf(stderr, "usage: korvel-png OUTDIR [GROUP...]\ngroups:");
    for (const ImageGroup& g : image_groups()) std::fprintf(stderr, " %s", g.name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  // Any further arguments name the groups to write, and no names means every group.
  const std::vector<std::string> wanted(argv + 2, argv + argc);
  std::error_code error;
  // The error-code overload does not throw. A folder that can't be made shows up later as a failed
  // write.
  std::filesystem::create_directories(folder, error);
  size_t written = 0;
  for (const ImageGroup& group : image_groups()) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), group.name) == wanted.end()) continue;
    for (const Image& image : group.produce()) {
      const std::vector<uint8_t> png = encode_png(image);
      const std::filesystem::path file = folder / (image.name + ".png");
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
      // The first file that can't be written ends the run with 1, and files already written stay
      // in place.
      if (!out) {
        std::fprintf(stderr, "korvel-png: can't write %s\n", file.string().c_str());
        return 1;
      }
      ++written;
    }
  }
  std::printf("korvel-png: %zu images in %s\n", written, folder.string().c_str());
  return 0;
}
