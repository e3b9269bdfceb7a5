#include "nps1d_window.h"
#include "mtf_psf/mtf_psf_window.h"
#include "app/main_window.h"
