// Resource ids of the wizard area.
#pragma once
