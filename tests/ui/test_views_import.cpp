// The test windows' views module is linked in statically.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(ZorvTestPlugin)
