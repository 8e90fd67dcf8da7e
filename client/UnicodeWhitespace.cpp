#include "client/UnicodeWhitespace.h"
