#include "KorvanSentaroApp.h"
