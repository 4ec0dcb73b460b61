// Simulated provider agent (development and test double). Replaced by the supervisor work.
#include <cstdio>
int main() {
  std::puts("simulated agent placeholder");
  return 0;
}
