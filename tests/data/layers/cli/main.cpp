#include "util/numbers.h"
#include "widgets/dialogs.h"
