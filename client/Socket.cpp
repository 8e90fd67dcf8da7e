#include "client/Socket.h"
