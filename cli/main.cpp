#include "Program.h"

int main(int argc, char** argv) {
  tarvish::cli::Program::Main(argc, argv);
  return 0;
}
