#include "client/CommandEncoding.h"
