// The DAC where the picture is shown: the index image and the 256 DAC entries kept on the GPU as
// two textures, and a fragment shader that looks each pixel's colour up, so that a palette load
// uploads 256 entries and converts nothing on the CPU.
//
//  [X] SDL's GL context on the window; every GL entry point through SDL_GL_GetProcAddress (no
//      link against a GL library: where none can be loaded, the CPU conversion runs instead)
//  [X] Index texture of the mode's size (8 bits), palette texture 256 x 1, nearest sampling
//  [X] The image unscaled at its placement on black, one texel per screen pixel
//  [X] Swap interval 1 for vsync, 0 for the retrace clock
#include "platform/desktop/gpu_display.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/desktop/dac_image.h"

namespace {

const int PaletteEntries = 256;
const int InfoLogBytes = 512;

// The GL 1.1 and 2.0 entry points the path needs, looked up at run time.
struct GlFunctions {
    // decltype takes only the type from the header's prototype. The function itself is not
    // referenced, so nothing here asks the linker for a GL library.
    decltype(&glGetError) getError;
    decltype(&glGetString) getString;
    decltype(&glGenTextures) genTextures;
    decltype(&glDeleteTextures) deleteTextures;
    decltype(&glBindTexture) bindTexture;
    decltype(&glTexParameteri) texParameteri;
    decltype(&glTexImage2D) texImage2D;
    decltype(&glTexSubImage2D) texSubImage2D;
    decltype(&glPixelStorei) pixelStorei;
    decltype(&glViewport) viewport;
    decltype(&glClearColor) clearColor;
    decltype(&glClear) clear;
    decltype(&glDrawArrays) drawArrays;
    decltype(&glFlush) flush;
    decltype(&glDisable) disable;
    decltype(&glEnable) enable;
    decltype(&glScissor) scissor;
    PFNGLACTIVETEXTUREPROC activeTexture;
    PFNGLCREATESHADERPROC createShader;
    PFNGLSHADERSOURCEPROC shaderSource;
    PFNGLCOMPILESHADERPROC compileShader;
    PFNGLGETSHADERIVPROC getShaderiv;
    PFNGLGETSHADERINFOLOGPROC getShaderInfoLog;
    PFNGLDELETESHADERPROC deleteShader;
    PFNGLCREATEPROGRAMPROC createProgram;
    PFNGLATTACHSHADERPROC attachShader;
    PFNGLBINDATTRIBLOCATIONPROC bindAttribLocation;
    PFNGLLINKPROGRAMPROC linkProgram;
    PFNGLGETPROGRAMIVPROC getProgramiv;
    PFNGLDELETEPROGRAMPROC deleteProgram;
    PFNGLUSEPROGRAMPROC useProgram;
    PFNGLGETUNIFORMLOCATIONPROC getUniformLocation;
    PFNGLUNIFORM1IPROC uniform1i;
    PFNGLVERTEXATTRIBPOINTERPROC vertexAttribPointer;
    PFNGLENABLEVERTEXATTRIBARRAYPROC enableVertexAttribArray;
};

// All that belongs to the one open window. A default-constructed value means closed, and
// gpuDisplayClose returns to it. The window is only borrowed: closing deletes the context, program
// and textures but leaves the window to the caller.
struct GpuDisplay {
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    GlFunctions gl = {};
    GLuint program = 0;
    GLuint indexTexture = 0;
    GLuint paletteTexture = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};
GpuDisplay gpu;

// Used both when the attribute is bound to the program and when the quad's array is set; the two
// must agree.
const GLuint PositionAttribute = 0;

// One quad over the viewport; the image's first row at the top.
const GLfloat quad[] = {-1.0F, -1.0F, 1.0F, -1.0F, -1.0F, 1.0F, 1.0F, 1.0F};

// Flips the vertical axis: the corner (-1, 1), top left on the screen, gets imageAt (0, 0), which
// is the first texel of the first uploaded row; (1, -1) gets (1, 1).
const char *const vertexShader =
    "#version 120\n"
    "attribute vec2 position;\n"
    "varying vec2 imageAt;\n"
    "void main() {\n"
    "    imageAt = vec2((position.x + 1.0) * 0.5, (1.0 - position.y) * 0.5);\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

// The index is n / 255 in the texture; entry n is at the centre of texel n of 256.
const char *const fragmentShader =
    "#version 120\n"
    "uniform sampler2D indices;\n"
    "uniform sampler2D palette;\n"
    "varying vec2 imageAt;\n"
    "void main() {\n"
    "    float index = floor(texture2D(indices, imageAt).r * 255.0 + 0.5);\n"
    "    gl_FragColor = texture2D(palette, vec2((index + 0.5) / 256.0, 0.5));\n"
    "}\n";

// Fills one pointer by its GL name. On failure the pointer is null and why names the entry point;
// on success why is left as it was.
template <typename Function>
bool lookUp(Function &function, const char *name, std::string &why) {
    function = reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
    if (function == nullptr) {
        why = std::string("no ") + name;
        return false;
    }
    return true;
}

// The && chain stops at the first name that is not found, so why names that one and the pointers
// after it stay null. gpuDisplayClose therefore tests the pointers it needs before calling them.
bool lookUpAll(GlFunctions &gl, std::string &why) {
    return lookUp(gl.getError, "glGetError", why) && lookUp(gl.getString, "glGetString", why) &&
           lookUp(gl.genTextures, "glGenTextures", why) &&
           lookUp(gl.deleteTextures, "glDeleteTextures", why) &&
           lookUp(gl.bindTexture, "glBindTexture", why) &&
           lookUp(gl.texParameteri, "glTexParameteri", why) &&
           lookUp(gl.texImage2D, "glTexImage2D", why) &&
           lookUp(gl.texSubImage2D, "glTexSubImage2D", why) &&
           lookUp(gl.pixelStorei, "glPixelStorei", why) && lookUp(gl.viewport, "glViewport", why) &&
           lookUp(gl.clearColor, "glClearColor", why) && lookUp(gl.clear, "glClear", why) &&
           lookUp(gl.drawArrays, "glDrawArrays", why) && lookUp(gl.flush, "glFlush", why) &&
           lookUp(gl.disable, "glDisable", why) && lookUp(gl.enable, "glEnable", why) &&
           lookUp(gl.scissor, "glScissor", why) &&
           lookUp(gl.activeTexture, "glActiveTexture", why) &&
           lookUp(gl.createShader, "glCreateShader", why) &&
           lookUp(gl.shaderSource, "glShaderSource", why) &&
           lookUp(gl.compileShader, "glCompileShader", why) &&
           lookUp(gl.getShaderiv, "glGetShaderiv", why) &&
           lookUp(gl.getShaderInfoLog, "glGetShaderInfoLog", why) &&
           lookUp(gl.deleteShader, "glDeleteShader", why) &&
           lookUp(gl.createProgram, "glCreateProgram", why) &&
           lookUp(gl.attachShader, "glAttachShader", why) &&
           lookUp(gl.bindAttribLocation, "glBindAttribLocation", why) &&
           lookUp(gl.linkProgram, "glLinkProgram", why) &&
           lookUp(gl.getProgramiv, "glGetProgramiv", why) &&
           lookUp(gl.deleteProgram, "glDeleteProgram", why) &&
           lookUp(gl.useProgram, "glUseProgram", why) &&
           lookUp(gl.getUniformLocation, "glGetUniformLocation", why) &&
           lookUp(gl.uniform1i, "glUniform1i", why) &&
           lookUp(gl.vertexAttribPointer, "glVertexAttribPointer", why) &&
           lookUp(gl.enableVertexAttribArray, "glEnableVertexAttribArray", why);
}

// Compiles one shader and returns its name, or 0 with the compiler's log in why. The context must
// be current and gpu.gl filled. A shader that fails is deleted here, so the caller has nothing to
// release for it.
GLuint compiledShader(GLenum kind, const char *source, std::string &why) {
    const GlFunctions &gl = gpu.gl;
    GLuint shader = gl.createShader(kind);
    gl.shaderSource(shader, 1, &source, nullptr);
    gl.compileShader(shader);
    GLint compiled = GL_FALSE;
    gl.getShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        char log[InfoLogBytes] = {};
        gl.getShaderInfoLog(shader, InfoLogBytes, nullptr, log);
        why = std::string("the shader does not compile: ") + log;
        gl.deleteShader(shader);
        return 0;
    }
    return shader;
}

// Leaves the program in use, with its samplers and vertex array set, so that gpuDraw needs to do
// no more than draw. When linking fails, gpu.program keeps its name and gpuDisplayClose deletes
// it.
bool buildProgram(std::string &why) {
    const GlFunctions &gl = gpu.gl;
    GLuint vertex = compiledShader(GL_VERTEX_SHADER, vertexShader, why);
    if (vertex == 0) {
        return false;
    }
    GLuint fragment = compiledShader(GL_FRAGMENT_SHADER, fragmentShader, why);
    if (fragment == 0) {
        // The vertex shader is not attached to a program yet, so nothing else would release it.
        gl.deleteShader(vertex);
        return false;
    }
    gpu.program = gl.createProgram();
    gl.attachShader(gpu.program, vertex);
    gl.attachShader(gpu.program, fragment);
    // A location bound to a name takes effect at the next link, so this must come before
    // linkProgram.
    gl.bindAttribLocation(gpu.program, PositionAttribute, "position");
    gl.linkProgram(gpu.program);
    // An attached shader is only marked for deletion; GL frees it once the program that holds it
    // is deleted.
    gl.deleteShader(vertex);
    gl.deleteShader(fragment);
    GLint linked = GL_FALSE;
    gl.getProgramiv(gpu.program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        why = "the shader program does not link";
        return false;
    }
    gl.useProgram(gpu.program);
    // uniform1i writes to the program in use, hence useProgram first. The values are texture unit
    // numbers: 0 and 1 must match GL_TEXTURE0 for the indices and GL_TEXTURE1 for the palette in
    // the uploads.
    gl.uniform1i(gl.getUniformLocation(gpu.program, "indices"), 0);
    gl.uniform1i(gl.getUniformLocation(gpu.program, "palette"), 1);
    // With no buffer object bound, GL keeps the address and reads the corners at each draw, so
    // quad must outlive the context; as a namespace constant it does.
    gl.vertexAttribPointer(PositionAttribute, 2, GL_FLOAT, GL_FALSE, 0, quad);
    gl.enableVertexAttribArray(PositionAttribute);
    return true;
}

// Makes a texture with storage but no defined contents; the upload functions fill it. It stays
// bound to its unit, and the shader's samplers find it there.
GLuint nearestTexture(GLenum unit, GLint format, GLsizei width, GLsizei height, GLenum layout,
                      GLenum type) {
    const GlFunctions &gl = gpu.gl;
    GLuint texture = 0;
    gl.activeTexture(unit);
    gl.genTextures(1, &texture);
    gl.bindTexture(GL_TEXTURE_2D, texture);
    // Indices must not be blended: a mean of entries 10 and 20 would show entry 15, an unrelated
    // colour. The minifying filter also has to be set because GL's default expects mipmaps, and
    // only level 0 exists here.
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.texImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, layout, type, nullptr);
    return texture;
}
}  // namespace

// Builds up in a fixed order: context, entry points, program, textures, swap interval. Each step
// uses the ones before it. Any failure that returns false has set why and closed what was already
// made, so the caller can go on without the GPU.
bool gpuDisplayOpen(SDL_Window *window, uint16_t width, uint16_t height, bool vsync,
                    std::string &why) {
    // Opening again for another mode first releases the previous context and its textures.
    gpuDisplayClose();
    gpu.window = window;
    gpu.context = SDL_GL_CreateContext(window);
    if (gpu.context == nullptr) {
        why = std::string("no GL context: ") + SDL_GetError();
        gpuDisplayClose();
        return false;
    }
    if (!lookUpAll(gpu.gl, why) || !buildProgram(why)) {
        gpuDisplayClose();
        return false;
    }
    const GlFunctions &gl = gpu.gl;
    gl.disable(GL_DITHER);
    // Rows are taken as packed bytes. With GL's default alignment of 4, a row of 801 bytes would
    // be read as 804 and each later row would start too far on.
    gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gpu.paletteTexture =
        nearestTexture(GL_TEXTURE1, GL_RGBA8, PaletteEntries, 1, GL_BGRA, GL_UNSIGNED_BYTE);
    // A luminance texel is sampled with the same value in red, green and blue, so the fragment
    // shader can take the index from red.
    gpu.indexTexture =
        nearestTexture(GL_TEXTURE0, GL_LUMINANCE8, width, height, GL_LUMINANCE, GL_UNSIGNED_BYTE);
    // GL keeps an error until it is asked for, so this one check covers both textures and the
    // calls before them.
    GLenum error = gl.getError();
    if (error != GL_NO_ERROR) {
        char text[64];
        snprintf(text, sizeof text, "GL error 0x%x setting up the textures", error);
        why = text;
        gpuDisplayClose();
        return false;
    }
    // Kept for gpuUploadImage and gpuDraw, which take no size of their own.
    gpu.width = width;
    gpu.height = height;
    // 0 where the retrace clock paces the flips; a display without vsync ignores 1
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);
    return true;
}

// Works from any stage of a failed open as well as from a full one: pointers may still be null,
// and GL ignores a texture name of 0. Without a context it only resets the record, so a second
// call does no harm.
void gpuDisplayClose() {
    if (gpu.context != nullptr) {
        // GL calls act on the current context, so this one is made current before its objects are
        // deleted.
        SDL_GL_MakeCurrent(gpu.window, gpu.context);
        if (gpu.gl.deleteTextures != nullptr) {
            gpu.gl.deleteTextures(1, &gpu.indexTexture);
            gpu.gl.deleteTextures(1, &gpu.paletteTexture);
        }
        if (gpu.gl.deleteProgram != nullptr && gpu.program != 0) {
            gpu.gl.deleteProgram(gpu.program);
        }
        SDL_GL_DeleteContext(gpu.context);
    }
    gpu = GpuDisplay{};
}

// The context is set early in gpuDisplayOpen, but each failure there closes it again, so after
// that call returns this is true only for a complete set-up.
bool gpuDisplayIsOpen() {
    return gpu.context != nullptr;
}

// Empty when nothing is open; a string that GL does not give appears as "?".
std::string gpuDescription() {
    if (gpu.context == nullptr) {
        return "";
    }
    const GLubyte *version = gpu.gl.getString(GL_VERSION);
    const GLubyte *renderer = gpu.gl.getString(GL_RENDERER);
    return std::string("OpenGL ") +
           (version != nullptr ? reinterpret_cast<const char *>(version) : "?") + ", " +
           (renderer != nullptr ? reinterpret_cast<const char *>(renderer) : "?");
}

// Replaces the whole index image. The buffer must hold gpu.height rows, indexPitch bytes apart;
// the palette is not touched.
void gpuUploadImage(const uint8_t *indices, uint32_t indexPitch) {
    const GlFunctions &gl = gpu.gl;
    // The row length counts pixels, and at one byte per pixel that equals the pitch in bytes. It
    // lets GL skip the bytes past the image's width.
    gl.pixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(indexPitch));
    gl.activeTexture(GL_TEXTURE0);
    gl.bindTexture(GL_TEXTURE_2D, gpu.indexTexture);
    gl.texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, gpu.width, gpu.height, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                     indices);
    gl.pixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void gpuUploadPalette(const uint8_t *dacRgb) {
    uint32_t entries[PaletteEntries];
    buildDacLookup(dacRgb, entries);  // 0xFFRRGGBB: blue, green, red, alpha in memory
    const GlFunctions &gl = gpu.gl;
    gl.activeTexture(GL_TEXTURE1);
    gl.bindTexture(GL_TEXTURE_2D, gpu.paletteTexture);
    // The packed type reads each entry as one 32-bit number with blue in its lowest byte, so
    // 0xFFRRGGBB fits whatever the machine's byte order.
    gl.texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, PaletteEntries, 1, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, entries);
}

// The unscaled image sits on black; gives the drawable's height, which GL needs to place it.
int clearDrawable() {
    const GlFunctions &gl = gpu.gl;
    int drawableWidth = 0;
    int drawableHeight = 0;
    // Asked at each draw and in pixels, which can differ from the window's size on a high-density
    // display.
    SDL_GL_GetDrawableSize(gpu.window, &drawableWidth, &drawableHeight);
    gl.viewport(0, 0, drawableWidth, drawableHeight);
    gl.clearColor(0.0F, 0.0F, 0.0F, 1.0F);
    gl.clear(GL_COLOR_BUFFER_BIT);
    return drawableHeight;
}

// Draws into the back buffer only; gpuFlip shows it. The picture uses whatever indices and palette
// were uploaded last. With a drawable 1080 high, an image of 768 rows at y = 100 gets its lower
// edge at 1080 - 100 - 768 = 212.
void gpuDraw(int32_t x, int32_t y, const GpuSquare &square) {
    const GlFunctions &gl = gpu.gl;
    int drawableHeight = clearDrawable();
    // GL counts rows from the bottom of the drawable
    gl.viewport(x, drawableHeight - y - gpu.height, gpu.width, gpu.height);
    // The four corners run bottom left, bottom right, top left, top right, the order in which a
    // strip makes two triangles that fill the viewport.
    gl.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    if (square.size > 0) {
        float level = square.white ? 1.0F : 0.0F;
        gl.enable(GL_SCISSOR_TEST);
        // A clear ignores the viewport, so the scissor is what confines it to the square. A square
        // of 40 at the top of a 1080 drawable starts at row 1040.
        gl.scissor(square.x, drawableHeight - square.y - square.size, square.size, square.size);
        gl.clearColor(level, level, level, 1.0F);
        gl.clear(GL_COLOR_BUFFER_BIT);
        // Left on, it would limit the next frame's clear to the square.
        gl.disable(GL_SCISSOR_TEST);
    }
    gl.flush();  // the drawing now, not after the retrace
}

// Shows a black picture without touching the textures, so a later gpuDraw still has its image and
// palette.
void gpuClearAndFlip() {
    clearDrawable();
    SDL_GL_SwapWindow(gpu.window);
}

// Shows what gpuDraw left in the back buffer. With swap interval 1 the exchange is tied to the
// retrace, and the call may wait for it.
void gpuFlip() {
    SDL_GL_SwapWindow(gpu.window);
}
