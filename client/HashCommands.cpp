#include "client/TarvishClient.h"
