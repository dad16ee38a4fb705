// Placeholder entry until the main routine lands: shows nothing yet.
#include <cstdio>

int main() {
  std::puts("vgashow: the show is not built yet");
  return 0;
}
