#pragma once
#include "util/numbers.h"
