// Writes the program's icon (the mark at every size) as an .ico file. The
// Windows build runs it on the build machine and links the file into korvel.exe.
#include <cstdio>
#include <fstream>

#include "tray/icon_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvel-ico <out.ico>\n");
    return 2;
  }
  const std::vector<uint8_t> bytes = korvel::icon_file(korvel::program_icon_images());
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "korvel-ico: can't write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
