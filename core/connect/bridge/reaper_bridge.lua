-- Tolvane bridge for REAPER.
--
-- Lets Tolvane see which project is open in REAPER and act on it. Tolvane
-- installed this file and starts it from Scripts/__startup.lua; install it
-- again from Tolvane's settings instead of editing it here.
--
-- Everything goes through files in the bridge folder:
--   status.json          rewritten every half second while REAPER runs
--   commands/<id>.cmd    a request from Tolvane: "action=..." and "name=value" lines
--   results/<id>.json    the answer to that request

if TOLVANE_BRIDGE_RUNNING then return end
TOLVANE_BRIDGE_RUNNING = true

local BRIDGE_DIR = [[{{BRIDGE_DIR}}]]
local BRIDGE_VERSION = "1"
local SEP = package.config:sub(1, 1)
local STATUS_PATH = BRIDGE_DIR .. SEP .. "status.json"
local COMMAND_DIR = BRIDGE_DIR .. SEP .. "commands"
local RESULT_DIR = BRIDGE_DIR .. SEP .. "results"
local COMMAND_INTERVAL = 0.25
local STATUS_INTERVAL = 0.5
local EXT_SECTION = "Tolvane"
local RENDER_ACTION = 42230 -- File: Render project, using the most recent render settings, auto-close
-- REAPER's render-format settings for WAV: "evaw", the bit depth, 0, 1.
local WAV_FORMATS = {
  ["16"] = "ZXZhdxAAAQ==",
  ["24"] = "ZXZhdxgAAQ==",
  ["32"] = "ZXZhdyAAAQ==",
}
local RENDER_TEXT_KEYS = { "RENDER_FILE", "RENDER_PATTERN", "RENDER_FORMAT" }
local RENDER_NUMBER_KEYS = {
  "RENDER_SETTINGS", "RENDER_BOUNDSFLAG", "RENDER_SRATE", "RENDER_CHANNELS", "RENDER_ADDTOPROJ",
}

-- JSON ------------------------------------------------------------------------

local JSON_ESCAPES = { ['"'] = '\\"', ["\\"] = "\\\\", ["\n"] = "\\n", ["\r"] = "\\r", ["\t"] = "\\t" }

local function json_text(s)
  if s == nil then s = "" end
  local escaped = tostring(s):gsub('[%c"\\]', function(c)
    return JSON_ESCAPES[c] or string.format("\\u%04x", c:byte())
  end)
  return '"' .. escaped .. '"'
end

local function finite(n)
  return type(n) == "number" and n == n and n ~= math.huge and n ~= -math.huge
end

local function json_number(n)
  if not finite(n) then return "null" end
  -- A decimal comma (some locales) is no JSON.
  return (string.format("%.6g", n):gsub(",", "."))
end

local function json_integer(n)
  if not finite(n) then return "null" end
  return string.format("%d", math.tointeger(math.floor(n)) or 0)
end

local function json_bool(b)
  return b and "true" or "false"
end

-- Files -----------------------------------------------------------------------

-- Whole files only: readers see the old file or the new one, never half,
-- and never none. Where a rename can't replace a file (Windows), the old
-- one goes first.
local function write_file(path, text)
  local f = io.open(path .. ".tmp", "wb")
  if not f then return end
  f:write(text)
  f:close()
  if not os.rename(path .. ".tmp", path) then
    os.remove(path)
    os.rename(path .. ".tmp", path)
  end
end

-- The files of a folder, read afresh, in the order REAPER lists them.
local function list_files(dir)
  reaper.EnumerateFiles(dir, -1)
  local names = {}
  local i = 0
  while true do
    local name = reaper.EnumerateFiles(dir, i)
    if not name or name == "" then break end
    names[#names + 1] = name
    i = i + 1
  end
  return names
end

local function current_project()
  local project, file = reaper.EnumProjects(-1, "")
  return project, file or ""
end

-- Status ----------------------------------------------------------------------

local function project_sample_rate(project)
  local rate = reaper.GetSetProjectInfo(project, "PROJECT_SRATE", 0, false)
  if finite(rate) and rate ~= 0 then return rate end
  local ok, device = reaper.GetAudioDeviceInfo("SRATE", "")
  return ok and tonumber(device) or 0
end

local function project_json(project, file)
  local state = reaper.GetPlayStateEx(project) or 0
  local bits = math.floor(state)
  local fields = {
    '"name":' .. json_text(reaper.GetProjectName(project, "")),
    '"path":' .. json_text(file),
    '"dirty":' .. json_bool(reaper.IsProjectDirty(project) == 1),
    '"playState":' .. json_integer(bits),
    '"playing":' .. json_bool(bits % 2 == 1),
    '"recording":' .. json_bool((bits // 4) % 2 == 1),
    '"tempo":' .. json_number(reaper.Master_GetTempo()),
    '"sampleRate":' .. json_number(project_sample_rate(project)),
    '"tracks":' .. json_integer(reaper.CountTracks(project)),
    '"cursor":' .. json_number(reaper.GetCursorPositionEx(project)),
  }
  return "{" .. table.concat(fields, ",") .. "}"
end

local function status_json()
  local project, file = current_project()
  local head = '{"bridge":' .. json_text(BRIDGE_VERSION) .. ',"time":' .. json_integer(os.time())
  if not project then return head .. ',"project":null}' end
  return head .. ',"project":' .. project_json(project, file) .. "}"
end

local function write_stopped_status()
  write_file(STATUS_PATH, '{"bridge":' .. json_text(BRIDGE_VERSION) .. ',"time":' .. json_integer(os.time())
    .. ',"project":null,"stopped":true}')
end

-- Actions ---------------------------------------------------------------------
-- Each takes the request's arguments and answers ok, message and a table of
-- further keys for the result file.

local function split_folder(path)
  local cut = path:match("^.*()[/\\]")
  if not cut then return "", path end
  return path:sub(1, cut - 1), path:sub(cut + 1)
end

-- "Mix_v012" is base "Mix" and number 12; without a number the stem is the base.
local function split_version(stem)
  local base, number = stem:match("^(.-)[ _%-%.]+[vV](%d+)$")
  if not base or base == "" then return stem, nil end
  return base, tonumber(number)
end

local function version_name(base, number)
  return string.format("%s_v%03d", base, number)
end

local actions = {}

function actions.ping()
  return true, "pong"
end

function actions.save()
  reaper.Main_SaveProject(0, false)
  return true, "Saved."
end

function actions.open_project(args)
  if not args.path or args.path == "" then return false, "No project given." end
  reaper.Main_openProject(args.path)
  return true, "Opened."
end

function actions.insert_media(args)
  if not args.path or args.path == "" then return false, "No file given." end
  if reaper.InsertMedia(args.path, 1) == 1 then return true, "Added to a new track." end
  return false, "REAPER could not import that file."
end

function actions.add_marker(args)
  local position = reaper.GetCursorPositionEx(0)
  local name = args.name
  if name == nil then name = "Note" end
  local index = reaper.AddProjectMarker2(0, false, position, 0, name, -1, 0)
  if index and index >= 0 then return true, "Marker added.", { position = position } end
  return false, "Could not add a marker."
end

function actions.save_version(args)
  local project, file = current_project()
  if file == "" then return false, "Save the project once in REAPER first." end
  local folder, name = split_folder(file)
  local stem, extension = name:match("^(.*)%.([^%.]*)$")
  if not stem then stem, extension = name, "rpp" end
  local base, own = split_version(stem)

  local highest = own or 0
  for _, other in ipairs(list_files(folder)) do
    if other:lower():sub(-4) == ".rpp" then
      local other_base, number = split_version(other:sub(1, -5))
      if number and other_base:lower() == base:lower() and number > highest then highest = number end
    end
  end
  local next_number = highest + 1
  local new_path = folder .. SEP .. string.format("%s.%s", version_name(base, next_number), extension)

  if args.note and args.note ~= "" then
    reaper.SetProjExtState(project, EXT_SECTION, string.format("note_v%03d", next_number), args.note)
  end
  reaper.Main_SaveProjectEx(project, new_path, 0)
  local reopened = "no"
  local _, now_file = current_project()
  if now_file:lower() ~= new_path:lower() then
    reaper.Main_openProject("noprompt:" .. new_path)
    reopened = "yes"
  end
  return true, "Saved " .. version_name(base, next_number),
    { path = new_path, version = next_number, reopened = reopened }
end

local function remember_render_settings(project)
  local saved = { texts = {}, numbers = {} }
  for _, key in ipairs(RENDER_TEXT_KEYS) do
    local _, value = reaper.GetSetProjectInfo_String(project, key, "", false)
    saved.texts[key] = value
  end
  for _, key in ipairs(RENDER_NUMBER_KEYS) do
    saved.numbers[key] = reaper.GetSetProjectInfo(project, key, 0, false)
  end
  return saved
end

local function restore_render_settings(project, saved)
  for _, key in ipairs(RENDER_TEXT_KEYS) do
    reaper.GetSetProjectInfo_String(project, key, saved.texts[key] or "", true)
  end
  for _, key in ipairs(RENDER_NUMBER_KEYS) do
    reaper.GetSetProjectInfo(project, key, saved.numbers[key] or 0, true)
  end
end

function actions.render(args)
  local project, file = current_project()
  if file == "" then return false, "Save the project once in REAPER first." end
  local dir = args.dir
  if not dir or dir == "" then return false, "No folder given." end
  reaper.RecursiveCreateDirectory(dir, 0)
  local stems = args.stems == "yes"
  if stems and reaper.CountSelectedTracks(project) == 0 then
    return false, "Select the tracks to render as stems in REAPER first."
  end

  local saved = remember_render_settings(project)
  local before = {}
  for _, name in ipairs(list_files(dir)) do before[name] = true end

  -- The user's render settings come back whatever happens to the render.
  local rendered, failure = pcall(function()
    local pattern = args.name or "$project"
    if stems then pattern = pattern .. " - $track" end
    reaper.GetSetProjectInfo_String(project, "RENDER_FILE", dir, true)
    reaper.GetSetProjectInfo_String(project, "RENDER_PATTERN", pattern, true)
    reaper.GetSetProjectInfo_String(project, "RENDER_FORMAT", WAV_FORMATS[args.bits or "24"] or WAV_FORMATS["24"], true)
    reaper.GetSetProjectInfo(project, "RENDER_SETTINGS", stems and 2 or 0, true)
    reaper.GetSetProjectInfo(project, "RENDER_BOUNDSFLAG", 1, true)
    reaper.GetSetProjectInfo(project, "RENDER_SRATE", tonumber(args.rate) or 0, true)
    reaper.GetSetProjectInfo(project, "RENDER_CHANNELS", 2, true)
    reaper.GetSetProjectInfo(project, "RENDER_ADDTOPROJ", 0, true)
    reaper.Main_OnCommand(RENDER_ACTION, 0)
  end)
  restore_render_settings(project, saved)
  if not rendered then error(failure, 0) end

  local made = {}
  for _, name in ipairs(list_files(dir)) do
    if not before[name] and name:lower():sub(-4) == ".wav" then made[#made + 1] = dir .. SEP .. name end
  end
  if #made == 0 then return false, "REAPER didn't render any files (was the render cancelled?)." end
  return true, string.format("Rendered %d file%s", #made, #made == 1 and "" or "s"),
    { files = table.concat(made, "\n") }
end

-- Requests --------------------------------------------------------------------

local function unescape(value)
  return (value:gsub("\\(.)", function(c)
    if c == "n" then return "\n" end
    return c
  end))
end

local function read_request(path)
  local f = io.open(path, "rb")
  if not f then return nil end
  local args = {}
  for line in f:lines() do
    local name, value = line:match("^([%w_]+)=(.*)$")
    if name then args[name] = unescape(value) end
  end
  f:close()
  return args
end

local function write_result(id, ok, message, extra)
  local fields = { '"id":' .. json_text(id), '"ok":' .. json_bool(ok), '"message":' .. json_text(message) }
  for key, value in pairs(extra or {}) do
    local encoded = type(value) == "number" and json_number(value) or json_text(tostring(value))
    fields[#fields + 1] = json_text(key) .. ":" .. encoded
  end
  write_file(RESULT_DIR .. SEP .. id .. ".json", "{" .. table.concat(fields, ",") .. "}")
end

local function answer(id, args)
  local action = args.action
  local run = action and actions[action]
  if not run then
    write_result(id, false, "Unknown action " .. tostring(action))
    return
  end
  local finished, ok, message, extra = pcall(run, args)
  if not finished then
    write_result(id, false, "Error: " .. tostring(ok))
    return
  end
  write_result(id, ok, message, extra)
end

local function process_requests()
  for _, name in ipairs(list_files(COMMAND_DIR)) do
    if name:sub(-4) == ".cmd" then
      local path = COMMAND_DIR .. SEP .. name
      local args = read_request(path)
      os.remove(path)
      if args then answer(name:sub(1, -5), args) end
    end
  end
end

-- Loop ------------------------------------------------------------------------

reaper.RecursiveCreateDirectory(COMMAND_DIR, 0)
reaper.RecursiveCreateDirectory(RESULT_DIR, 0)
reaper.atexit(write_stopped_status)

local last_requests
local last_status

local function pass()
  local now = reaper.time_precise()
  if not last_requests or now - last_requests >= COMMAND_INTERVAL then
    last_requests = now
    pcall(process_requests)
  end
  if not last_status or now - last_status >= STATUS_INTERVAL then
    last_status = now
    pcall(function() write_file(STATUS_PATH, status_json()) end)
  end
  reaper.defer(pass)
end

pass()
