// Resource ids of the net area.
#pragma once
