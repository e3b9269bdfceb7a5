#pragma once
#include "widgets/dialogs.h"
