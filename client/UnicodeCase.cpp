#include "client/UnicodeCase.h"
