// SDL2.dll as built from Debian's source: it loads beside a program, answers with the version
// the program was built against, and starts its event subsystem (no display needed).
#include <SDL.h>
#include <stdio.h>

int main(int, char **) {
    SDL_version built;
    SDL_VERSION(&built);
    SDL_version loaded;
    SDL_GetVersion(&loaded);
    printf("SDL %d.%d.%d loaded, %d.%d.%d built against\n", loaded.major, loaded.minor,
           loaded.patch, built.major, built.minor, built.patch);
    if (loaded.major != built.major || loaded.minor != built.minor || loaded.patch != built.patch) {
        return 1;
    }
    if (SDL_Init(SDL_INIT_EVENTS) != 0) {
        printf("SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Quit();
    return 0;
}
