#include "core/pref_keys.h"
