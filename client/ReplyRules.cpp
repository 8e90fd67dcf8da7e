#include "client/ReplyRules.h"
