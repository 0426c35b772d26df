// Resource ids of the options area.
#pragma once
