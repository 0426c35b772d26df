// Resource ids of the install area.
#pragma once
