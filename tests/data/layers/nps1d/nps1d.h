#pragma once
#include "nps1d_window.h"
