import QtQuick
import Zorv.Globals

// The element through which every designed picture of the client is drawn: the bitmap made for
// the window's scale factor 1 or 2 when there is one, else the scalable image (ScaledImage).
// Hosts that draw an icon inside a labelled control set the accessible role to none.
ScaledImage {
    Accessible.role: Accessible.Graphic
}
