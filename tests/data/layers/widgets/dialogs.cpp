#include "widgets/dialogs.h"
#include "app/main_window.h"
