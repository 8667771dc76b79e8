#pragma once
#include "engine/core/component.h"
