// The floor of the walking game screen: what showing the player's view of
// the map costs a renderer without draw pools, frame buffers or a composite.
// It draws the same visible sprites as the client's map in the benchmark's
// world (its rows of ground and the player in the middle) as textured quads
// straight to the back buffer, one quad per visible sprite from one texture
// atlas of the same pixels, in a window of the client's size, paced by the
// same FrameCounter as the client's main loop. As the client does, it draws
// and swaps only when the picture changed: while a step moves the ground on
// by another of the sprites' pixels.
//
//   egl_walking_sprites <seconds> <scene file>
//
// The scene file, as bench_idle_cpu writes it from what the client showed:
//   window <width> <height>
//   map <x> <y> <width> <height>    the map's rectangle in the window
//   tiles <wide> <high>             the visible tiles (odd counts)
//   step <period> <duration>        in ms: a step begins every period,
//                                   alternately north and south, and moves
//                                   the view by a tile across its duration
//   atlas <file>                    raw RGBA rows, top first, of three
//                                   sprites of 32 x 32 side by side: the
//                                   ground of even rows, of odd rows, and
//                                   the player
//
// Creates the file "ready" after its first frame; at the end writes
// "samples.txt", a line every 250 ms: the milliseconds since the first
// frame, the loop's measured frame rate and the frames drawn so far. Exits
// with status 0 after <seconds> (or at SIGTERM / SIGINT / window close).

#include "EglWindow.h"
#include "app/FrameCounter.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int SpritePixels = 32;
constexpr int AtlasCells = 3;
constexpr int EvenGroundCell = 0, OddGroundCell = 1, PlayerCell = 2;
// The player's row in the world when the run starts (an even one).
constexpr int StartRow = 100;

struct Scene
{
    int windowWidth = 0, windowHeight = 0;
    int mapX = 0, mapY = 0, mapWidth = 0, mapHeight = 0;
    int tilesWide = 0, tilesHigh = 0;
    int stepPeriod = 0, stepDuration = 0;
    std::vector<uint8_t> atlas;
};

int fail(const std::string& what)
{
    std::fprintf(stderr, "egl_walking_sprites: %s\n", what.c_str());
    return 1;
}

// Empty when the scene was read whole, else what is wrong with it.
std::string readScene(const char* path, Scene& s)
{
    std::ifstream in(path);
    if (!in)
        return std::string("unable to read the scene file ") + path;
    std::string key, atlasFile;
    while (in >> key) {
        if (key == "window")
            in >> s.windowWidth >> s.windowHeight;
        else if (key == "map")
            in >> s.mapX >> s.mapY >> s.mapWidth >> s.mapHeight;
        else if (key == "tiles")
            in >> s.tilesWide >> s.tilesHigh;
        else if (key == "step")
            in >> s.stepPeriod >> s.stepDuration;
        else if (key == "atlas")
            in >> atlasFile;
        else
            return "unknown key " + key + " in the scene file";
    }
    if (s.windowWidth <= 0 || s.windowHeight <= 0 || s.mapWidth <= 0 || s.mapHeight <= 0 || s.tilesWide <= 0 ||
        s.tilesHigh <= 0 || s.stepPeriod <= 0 || s.stepDuration <= 0)
        return "the scene file lacks a positive window, map, tiles or step";
    std::ifstream atlas(atlasFile, std::ios::binary);
    s.atlas.assign(std::istreambuf_iterator<char>(atlas), std::istreambuf_iterator<char>());
    if (s.atlas.size() != size_t(AtlasCells) * SpritePixels * SpritePixels * 4)
        return "the atlas " + atlasFile + " is not three sprites of 32 x 32 RGBA";
    return {};
}

GLuint compile(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok == GL_TRUE ? shader : 0;
}

// The program that draws quads given in window pixels with the atlas's
// texels; 0 when it does not build.
GLuint spriteProgram(const Scene& scene)
{
    const GLuint vertex = compile(GL_VERTEX_SHADER, R"(
        attribute vec2 a_position;
        attribute vec2 a_texCoord;
        uniform vec2 u_resolution;
        varying vec2 v_texCoord;
        void main() {
            gl_Position = vec4(a_position / u_resolution * vec2(2.0, -2.0) + vec2(-1.0, 1.0), 0.0, 1.0);
            v_texCoord = a_texCoord;
        })");
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, R"(
        precision mediump float;
        uniform sampler2D u_atlas;
        varying vec2 v_texCoord;
        void main() { gl_FragColor = texture2D(u_atlas, v_texCoord); })");
    if (vertex == 0 || fragment == 0)
        return 0;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_texCoord");
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE)
        return 0;
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "u_resolution"), float(scene.windowWidth), float(scene.windowHeight));
    glUniform1i(glGetUniformLocation(program, "u_atlas"), 0);
    return program;
}

void uploadAtlas(const Scene& scene)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, AtlasCells * SpritePixels, SpritePixels, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 scene.atlas.data());
}

// Where the walk is at a time: the row the view moves from, the direction
// (-1 north, 1 south, 0 still) and the sprite pixels it has moved so far.
struct WalkState
{
    int row = StartRow;
    int direction = 0;
    int pixels = 0;

    bool operator==(const WalkState&) const = default;
};

// Step k starts at k periods, north for even k; a step that has not ended
// when the next begins is cut short, as the client restarts a creature's
// walk at each move.
WalkState walkAt(const Scene& scene, double millis)
{
    const long step = long(millis / scene.stepPeriod);
    // The rows go 100, 99, 100, 99 ...: after an even number of steps the
    // view is back at the start.
    WalkState state;
    state.row = step % 2 == 0 ? StartRow : StartRow - 1;
    state.direction = step % 2 == 0 ? -1 : 1;
    const double into = millis - double(step) * scene.stepPeriod;
    state.pixels = std::min(SpritePixels, int(into * SpritePixels / scene.stepDuration));
    if (state.pixels == SpritePixels) {
        state.row += state.direction;
        state.direction = 0;
        state.pixels = 0;
    }
    return state;
}

struct Vertex
{
    float x, y, u, v;
};

void addQuad(std::vector<Vertex>& vertices, float x, float y, float size, int cell)
{
    const float u0 = float(cell) / AtlasCells, u1 = float(cell + 1) / AtlasCells;
    const std::array<Vertex, 6> quad = {{{x, y, u0, 0.f},
                                         {x + size, y, u1, 0.f},
                                         {x, y + size, u0, 1.f},
                                         {x + size, y, u1, 0.f},
                                         {x + size, y + size, u1, 1.f},
                                         {x, y + size, u0, 1.f}}};
    vertices.insert(vertices.end(), quad.begin(), quad.end());
}

// One quad per ground sprite whose tile shows in the map's rectangle, then
// the player's in the middle; the view's row moves by the walk's pixels.
// The square tiles fill the rectangle as the map widget's do: the visible
// tiles centred on it, the side of a tile the larger of the two fits, what
// lies outside cut by the scissor.
void drawFrame(const Scene& scene, const WalkState& walk, std::vector<Vertex>& vertices)
{
    const float tile = std::max(float(scene.mapWidth) / float(scene.tilesWide),
                                float(scene.mapHeight) / float(scene.tilesHigh));
    const float left = float(scene.mapX) + (float(scene.mapWidth) - float(scene.tilesWide) * tile) * 0.5f;
    const float top = float(scene.mapY) + (float(scene.mapHeight) - float(scene.tilesHigh) * tile) * 0.5f;
    const float viewRow = float(walk.row) + float(walk.direction * walk.pixels) / SpritePixels;
    const float topRow = viewRow - float(scene.tilesHigh / 2);
    vertices.clear();
    for (int row = int(std::floor(topRow)); row <= int(std::ceil(topRow + float(scene.tilesHigh))); ++row) {
        const float y = top + (float(row) - topRow) * tile;
        if (y + tile <= float(scene.mapY) || y >= float(scene.mapY + scene.mapHeight))
            continue;
        for (int column = 0; column < scene.tilesWide; ++column) {
            const float x = left + float(column) * tile;
            if (x + tile <= float(scene.mapX) || x >= float(scene.mapX + scene.mapWidth))
                continue;
            addQuad(vertices, x, y, tile, row % 2 == 0 ? EvenGroundCell : OddGroundCell);
        }
    }
    addQuad(vertices, left + float(scene.tilesWide / 2) * tile, top + float(scene.tilesHigh / 2) * tile, tile, PlayerCell);

    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // GL's scissor counts rows from the bottom.
    glScissor(scene.mapX, scene.windowHeight - scene.mapY - scene.mapHeight, scene.mapWidth, scene.mapHeight);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), &vertices[0].x);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), &vertices[0].u);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 2 ? std::atof(argv[1]) : 0.0;
    if (!(seconds > 0.0))
        return fail("usage: egl_walking_sprites <seconds> <scene file>");
    Scene scene;
    if (const std::string problem = readScene(argv[2], scene); !problem.empty())
        return fail(problem);

    EglWindow window("egl_walking_sprites", scene.windowWidth, scene.windowHeight);
    if (!window.error().empty())
        return fail(window.error());
    if (spriteProgram(scene) == 0)
        return fail("unable to build the sprites' shader program");
    uploadAtlas(scene);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, scene.windowWidth, scene.windowHeight);

    FrameCounter counter;
    counter.resetLastFrame();
    std::vector<Vertex> vertices;
    std::string samples;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    auto nextSample = start;
    long drawn = 0;
    WalkState shown;
    bool first = true;
    while (window.poll() && std::chrono::steady_clock::now() < end) {
        const auto now = std::chrono::steady_clock::now();
        const WalkState walk = walkAt(scene, std::chrono::duration<double, std::milli>(now - start).count());
        if (first || !(walk == shown)) {
            drawFrame(scene, walk, vertices);
            window.swap();
            shown = walk;
            ++drawn;
        }
        counter.update();
        if (first) {
            first = false;
            std::ofstream("ready") << "ready\n";
        }
        if (now >= nextSample) {
            const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
            samples += std::to_string(millis) + " " + std::to_string(counter.getFps()) + " " + std::to_string(drawn) +
                       "\n";
            nextSample += std::chrono::milliseconds(250);
        }
    }
    std::ofstream("samples.txt") << samples;
    return 0;
}
