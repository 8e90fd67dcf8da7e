#pragma once

namespace tarvish::cli {

// Takes the numbers of standard input, output and error that the program was started without
// (closed, as `TarvishClient <&-` does) with /dev/null opened the wrong way round: standard
// input for writing only, standard output and error for reading only. Otherwise the first
// socket or file the console opens would get such a number, and the console would read its own
// connection as its input or write its output into it. This way each of them fails as a
// closed descriptor does (EBADF), and that failure is reported. Call first, before anything is
// opened.
void HoldClosedStandardDescriptors() noexcept;

}  // namespace tarvish::cli
