#include <cstdio>

int main() {
  std::puts("rux " RUX_VERSION_TEXT);
  return 0;
}
