#include "client/IntegerText.h"
