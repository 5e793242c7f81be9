-- A small JSON reader for the answers of web services (the login service's
-- worlds and characters). json.decode(text) returns the value, or nil and
-- an error text; it never raises. Objects become tables keyed by name,
-- arrays sequences from 1, null becomes json.null.

json = {}
json.null = setmetatable({}, { __tostring = function() return "null" end })

local escapes = { ['"'] = '"', ['\\'] = '\\', ['/'] = '/', b = '\b', f = '\f', n = '\n', r = '\r', t = '\t' }
local maxDepth = 200

local function utf8(code)
  if code < 0x80 then
    return string.char(code)
  elseif code < 0x800 then
    return string.char(0xC0 + math.floor(code / 0x40), 0x80 + code % 0x40)
  elseif code < 0x10000 then
    return string.char(0xE0 + math.floor(code / 0x1000), 0x80 + math.floor(code / 0x40) % 0x40, 0x80 + code % 0x40)
  end
  return string.char(0xF0 + math.floor(code / 0x40000), 0x80 + math.floor(code / 0x1000) % 0x40,
                     0x80 + math.floor(code / 0x40) % 0x40, 0x80 + code % 0x40)
end

local function fail(pos, what)
  error({ json = true, text = string.format("%s at byte %d", what, pos) }, 0)
end

local function skip(text, pos)
  return text:find("[^ \t\r\n]", pos) or #text + 1
end

local parseValue

local function parseString(text, pos)
  local parts = {}
  local i = pos + 1
  while true do
    local c = text:sub(i, i)
    if c == "" then fail(pos, "unterminated string") end
    if c == '"' then return table.concat(parts), i + 1 end
    if c == "\\" then
      local e = text:sub(i + 1, i + 1)
      if e == "u" then
        local hex = text:sub(i + 2, i + 5)
        if not hex:match("^%x%x%x%x$") then fail(i, "bad unicode escape") end
        local code = tonumber(hex, 16)
        i = i + 6
        if code >= 0xD800 and code <= 0xDBFF and text:sub(i, i + 1) == "\\u" then
          local low = tonumber(text:sub(i + 2, i + 5), 16)
          if low and low >= 0xDC00 and low <= 0xDFFF then
            code = 0x10000 + (code - 0xD800) * 0x400 + (low - 0xDC00)
            i = i + 6
          end
        end
        parts[#parts + 1] = utf8(code)
      elseif escapes[e] then
        parts[#parts + 1] = escapes[e]
        i = i + 2
      else
        fail(i, "bad escape")
      end
    elseif c:byte() < 32 then
      fail(i, "control character in string")
    else
      -- The run ends at a quote, a backslash or a byte below 32; %c would
      -- also stop at DEL (127), which JSON lets stand, and never move on.
      local stop = text:find('["\\%z\1-\31]', i) or #text + 1
      parts[#parts + 1] = text:sub(i, stop - 1)
      i = stop
    end
  end
end

local function parseNumber(text, pos)
  local number = text:match("^-?%d+%.?%d*[eE]?[-+]?%d*", pos)
  local value = number and tonumber(number)
  if not value then fail(pos, "bad number") end
  return value, pos + #number
end

local literals = { ["true"] = true, ["false"] = false }

function parseValue(text, pos, depth)
  if depth > maxDepth then fail(pos, "nested too deeply") end
  pos = skip(text, pos)
  local c = text:sub(pos, pos)
  if c == "{" then
    local object = {}
    pos = skip(text, pos + 1)
    if text:sub(pos, pos) == "}" then return object, pos + 1 end
    while true do
      if text:sub(pos, pos) ~= '"' then fail(pos, "expected a member name") end
      local key
      key, pos = parseString(text, pos)
      pos = skip(text, pos)
      if text:sub(pos, pos) ~= ":" then fail(pos, "expected ':'") end
      object[key], pos = parseValue(text, pos + 1, depth + 1)
      pos = skip(text, pos)
      local sep = text:sub(pos, pos)
      if sep == "}" then return object, pos + 1 end
      if sep ~= "," then fail(pos, "expected ',' or '}'") end
      pos = skip(text, pos + 1)
    end
  elseif c == "[" then
    local array = {}
    pos = skip(text, pos + 1)
    if text:sub(pos, pos) == "]" then return array, pos + 1 end
    while true do
      array[#array + 1], pos = parseValue(text, pos, depth + 1)
      pos = skip(text, pos)
      local sep = text:sub(pos, pos)
      if sep == "]" then return array, pos + 1 end
      if sep ~= "," then fail(pos, "expected ',' or ']'") end
      pos = pos + 1
    end
  elseif c == '"' then
    return parseString(text, pos)
  elseif c == "-" or c:match("%d") then
    return parseNumber(text, pos)
  end
  for word, value in pairs(literals) do
    if text:sub(pos, pos + #word - 1) == word then return value, pos + #word end
  end
  if text:sub(pos, pos + 3) == "null" then return json.null, pos + 4 end
  fail(pos, "unexpected character")
end

function json.decode(text)
  if type(text) ~= "string" then return nil, "not a text" end
  local ok, value, pos = pcall(parseValue, text, 1, 0)
  if not ok then
    if type(value) == "table" and value.json then return nil, value.text end
    return nil, tostring(value)
  end
  if skip(text, pos) <= #text then return nil, string.format("trailing characters at byte %d", pos) end
  return value
end
