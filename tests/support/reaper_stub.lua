-- A stand-in for REAPER's script host, for running our REAPER scripts under
-- a plain Lua interpreter in tests.
--
--   lua5.4 reaper_stub.lua <work folder> <script>
--
-- It gives the script a `reaper` table that simulates one project, records
-- every call (and every file the script opens for writing) as one JSON line
-- in <work folder>/calls.log, and drives the script's defer loop on a
-- simulated clock that advances `step` seconds per pass. The test steers it
-- through <work folder>/scene.lua, a Lua file returning a table with a
-- `version` that grows with each new scene:
--
--   project        false, or {name, file, dirty, play_state, tempo, srate,
--                  tracks, cursor, selected = {track names}, folder_files}
--   device_srate   text, the audio device's rate (nil: none)
--   step, sleep    simulated and real seconds per pass
--   render_error   a text: the render action raises it
--   render_hangs   the render action never returns (a render of hours,
--                  REAPER busy with nothing else); "render held" is recorded
--   import_fails, marker_fails, save_keeps_name   booleans
--   load_twice     the script is started twice, as by two start-up blocks
--   quit           the stub runs the exit handlers and ends
--
-- When it ends it writes <work folder>/exited.

local work, script = arg[1], arg[2]
local scene_path = work .. "/scene.lua"
local log = assert(io.open(work .. "/calls.log", "ab"))

local real_open = io.open
local clock = 0
local scene = { version = -1 }
local project = nil
local ext_state = {}
local text_info = {}
local number_info = {}
local markers = {}
local deferred = {}
local exit_handlers = {}
local listings = {}

-- JSON lines ----------------------------------------------------------------

local function encode(value)
  local kind = type(value)
  if kind == "nil" then return "null" end
  if kind == "boolean" then return value and "true" or "false" end
  if kind == "number" then
    if value ~= value or value == math.huge or value == -math.huge then return "null" end
    if math.type(value) == "integer" then return string.format("%d", value) end
    return string.format("%.17g", value)
  end
  if kind == "string" then
    return '"' .. value:gsub('[%c"\\]', function(c)
      if c == '"' then return '\\"' end
      if c == "\\" then return "\\\\" end
      return string.format("\\u%04x", c:byte())
    end) .. '"'
  end
  return encode(tostring(value))
end

local function record(fn, ...)
  local args = table.pack(...)
  local parts = {}
  for i = 1, args.n do parts[i] = encode(args[i]) end
  log:write('{"t":', encode(clock), ',"fn":', encode(fn), ',"args":[', table.concat(parts, ","), "]}\n")
  log:flush()
end

-- The real file system -------------------------------------------------------

local function quote(path)
  return "'" .. path:gsub("'", "'\\''") .. "'"
end

local function list_folder(dir)
  local names = {}
  local pipe = io.popen("find " .. quote(dir) .. " -mindepth 1 -maxdepth 1 -type f -printf '%f\\n' 2>/dev/null | sort")
  if pipe then
    for name in pipe:lines() do names[#names + 1] = name end
    pipe:close()
  end
  return names
end

local function write_real(path, text)
  local f = real_open(path, "wb")
  if f then
    f:write(text)
    f:close()
  end
end

local function base_name(path)
  return path:match("[^/\\]*$")
end

-- Scenes --------------------------------------------------------------------

local function apply_scene()
  local loaded, next_scene = pcall(dofile, scene_path)
  if not loaded or type(next_scene) ~= "table" or (next_scene.version or 0) <= scene.version then return end
  scene = next_scene
  record("scene", scene.version)
  if scene.project then
    project = {}
    for k, v in pairs(scene.project) do project[k] = v end
    project.file = project.file or ""
    project.selected = project.selected or {}
  else
    project = nil
  end
  -- Tells the test the scene is in force before any request after it.
  write_real(work .. "/applied", tostring(scene.version))
end

-- io.open of files for writing is recorded, so tests see when the script writes.
io.open = function(path, mode)
  if mode and mode:find("[wa]") then record("io.open", path, mode) end
  return real_open(path, mode)
end

-- The REAPER API, as far as our scripts use it --------------------------------

local PROJECT = { "the current project" }

local function is_current(p)
  return p == 0 or p == nil or p == PROJECT
end

reaper = {}

function reaper.time_precise()
  return clock
end

function reaper.defer(fn)
  deferred[#deferred + 1] = fn
end

function reaper.atexit(fn)
  record("atexit")
  exit_handlers[#exit_handlers + 1] = fn
end

function reaper.RecursiveCreateDirectory(path, ignored)
  record("RecursiveCreateDirectory", path, ignored)
  os.execute("mkdir -p " .. quote(path))
  return 1
end

function reaper.EnumerateFiles(dir, index)
  record("EnumerateFiles", dir, index)
  if index < 0 or not listings[dir] then listings[dir] = list_folder(dir) end
  if index < 0 then return nil end
  return listings[dir][index + 1]
end

function reaper.EnumProjects(index, buffer)
  record("EnumProjects", index, buffer)
  if index ~= -1 or not project then return nil end
  return PROJECT, project.file
end

function reaper.GetProjectName(p, buffer)
  record("GetProjectName", is_current(p), buffer)
  return project and project.name or ""
end

function reaper.IsProjectDirty(p)
  record("IsProjectDirty", is_current(p))
  return project and project.dirty and 1 or 0
end

function reaper.GetPlayStateEx(p)
  record("GetPlayStateEx", is_current(p))
  return project and project.play_state or 0
end

function reaper.Master_GetTempo()
  record("Master_GetTempo")
  return project and project.tempo or 120
end

function reaper.CountTracks(p)
  record("CountTracks", is_current(p))
  return project and project.tracks or 0
end

function reaper.CountSelectedTracks(p)
  record("CountSelectedTracks", is_current(p))
  return project and #project.selected or 0
end

function reaper.GetCursorPositionEx(p)
  record("GetCursorPositionEx", is_current(p))
  return project and project.cursor or 0
end

function reaper.GetAudioDeviceInfo(key, buffer)
  record("GetAudioDeviceInfo", key, buffer)
  if key == "SRATE" and scene.device_srate then return true, scene.device_srate end
  return false, ""
end

function reaper.GetSetProjectInfo(p, key, value, set)
  record("GetSetProjectInfo", is_current(p), key, value, set)
  if key == "PROJECT_SRATE" then return project and project.srate or 0 end
  if set then
    number_info[key] = value
    return value
  end
  return number_info[key] or 0
end

function reaper.GetSetProjectInfo_String(p, key, value, set)
  record("GetSetProjectInfo_String", is_current(p), key, value, set)
  if set then
    text_info[key] = value
    return true, value
  end
  return true, text_info[key] or ""
end

function reaper.SetProjExtState(p, section, key, value)
  record("SetProjExtState", is_current(p), section, key, value)
  ext_state[section .. "/" .. key] = value
  return 1
end

function reaper.Main_SaveProject(p, force_save_as)
  record("Main_SaveProject", is_current(p), force_save_as)
  if project and project.file ~= "" then
    write_real(project.file, "<REAPER_PROJECT 0.1 \"7.0\" 0\n>\n")
    project.dirty = false
  end
end

function reaper.Main_SaveProjectEx(p, path, options)
  record("Main_SaveProjectEx", is_current(p), path, options)
  write_real(path, "<REAPER_PROJECT 0.1 \"7.0\" 0\n  TEMPO 120 4 4\n>\n")
  if not scene.save_keeps_name then
    project.file = path
    project.name = base_name(path)
  end
  project.dirty = false
end

function reaper.Main_openProject(path)
  record("Main_openProject", path)
  local file = path:gsub("^noprompt:", "")
  project = project or { selected = {} }
  project.file = file
  project.name = base_name(file)
  project.dirty = false
end

function reaper.InsertMedia(path, mode)
  record("InsertMedia", path, mode)
  if scene.import_fails then return 0 end
  project.tracks = (project.tracks or 0) + 1
  return 1
end

function reaper.AddProjectMarker2(p, region, position, region_end, name, wanted, colour)
  record("AddProjectMarker2", is_current(p), region, position, region_end, name, wanted, colour)
  if scene.marker_fails then return -1 end
  markers[#markers + 1] = { position = position, name = name }
  return #markers - 1
end

-- Renders what the render settings ask for: one file, or one per selected
-- track, named by the pattern in the render folder.
function reaper.Main_OnCommand(command, flag)
  record("Main_OnCommand", command, flag)
  if command ~= 42230 then return end
  if scene.render_error then error(scene.render_error, 0) end
  if scene.render_hangs then
    record("render held")
    while true do os.execute("sleep 0.05") end
  end
  local dir = text_info.RENDER_FILE or ""
  local pattern = text_info.RENDER_PATTERN or "$project"
  local stem = base_name(project.file):gsub("%.[^%.]*$", "")
  local function render_one(track)
    local name = pattern:gsub("%$project", stem):gsub("%$track", track or "")
    write_real(dir .. "/" .. name .. ".wav", "RIFF")
  end
  if number_info.RENDER_SETTINGS == 2 then
    for _, track in ipairs(project.selected) do render_one(track) end
  else
    render_one(nil)
  end
end

-- The host loop ----------------------------------------------------------------

local function finish()
  for _, handler in ipairs(exit_handlers) do pcall(handler) end
  record("exit")
  log:close()
  write_real(work .. "/exited", "")
  os.exit(0)
end

apply_scene()
record("start", script)
dofile(script)
if scene.load_twice then dofile(script) end

while true do
  apply_scene()
  if scene.quit then finish() end
  local due = deferred
  deferred = {}
  for _, fn in ipairs(due) do
    local ok, failure = pcall(fn)
    if not ok then record("script error", tostring(failure)) end
  end
  clock = clock + (scene.step or 0.05)
  os.execute("sleep " .. tostring(scene.sleep or 0.01))
end
