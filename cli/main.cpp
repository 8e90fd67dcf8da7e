/*
 * Passes the arguments on to Main, whose result becomes the exit status.
 */
#include "Program.h"

int main(int argc, char** argv) {
  return tarvish::cli::Main(argc, argv);
}
