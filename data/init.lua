-- The first script the client runs from its work directory: it names the
-- application, chooses where the client writes (log and settings), sets up
-- the window and loads the interface modules found under modules/.

g_app.setName("Zantor")
g_app.setCompactName("zantor")
g_app.setOrganizationName("zavo")

-- Everything the client writes goes to the per-user folder of the names
-- above (on Linux ~/.local/share/zavo/zantor/).
local userDir = g_resources.getUserDir()
if userDir == "" or not g_resources.setWriteDir(userDir) then
  g_logger.error("init.lua: no write directory; the log and the settings are not kept")
end

local writeDir = g_resources.getWriteDir()
if writeDir ~= "" then
  g_logger.setLogFile(writeDir .. "zantor.log")
end
g_logger.info(g_app.getName() .. " " .. g_app.getVersion() .. " (" .. g_app.getBuildType() .. ", " ..
              g_app.getBuildArch() .. ") on " .. g_app.getOs())

-- The settings document is saved when the client ends. A missing file is
-- a first start; one that does not read is kept as it is (the settings
-- then start from their defaults and the modules check every value).
g_configs.loadSettings("/settings.zaml")

-- A 1024 x 768 window in the middle of the display; on a display that
-- size or smaller, as large as the display and at its corner. The window
-- is made centred at a size of its own before this runs, and a resize
-- keeps its corner where it is: it is always moved too, or a window that
-- fills a small display would stand half off it.
g_window.setTitle(g_app.getName())
local display = g_window.getDisplaySize()
local width, height = 1024, 768
local minimum = { width = 640, height = 480 }
if display.width > 0 and display.height > 0 then
  width, height = math.min(width, display.width), math.min(height, display.height)
  minimum.width, minimum.height = math.min(minimum.width, width), math.min(minimum.height, height)
end
g_window.setMinimumSize(minimum)
g_window.resize({ width = width, height = height })
g_window.move({ x = math.max(0, math.floor((display.width - width) / 2)),
                y = math.max(0, math.floor((display.height - height) / 2)) })
g_window.setIcon("/images/icon.png")

-- Modules live one folder below modules/, which is mounted at the root so
-- that each module's files are found as /<module>/<file>.
g_resources.addSearchPath(g_resources.getWorkDir() .. "modules", true)
g_modules.discoverModules()
g_modules.autoLoadModules(9999)
