#include "Program.h"

int main(int argc, char** argv) {
  return tarvish::cli::Program::Main(argc, argv);
}
