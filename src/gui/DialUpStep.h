#pragma once

#include "core/dialup/InternetLine.h"
