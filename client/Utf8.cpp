#include "client/Utf8.h"
