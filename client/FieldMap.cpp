#include "client/FieldMap.h"
