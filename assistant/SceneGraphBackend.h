#pragma once

// Makes Qt Quick draw with its software renderer when no OpenGL context can
// be made (a virtual machine, a remote desktop, an offscreen platform), where
// it would otherwise end the program at its first frame. A backend the user
// chose through the environment is left alone. Call after the application
// object exists and before the first window.
void useSoftwareRendererWithoutOpenGL();
