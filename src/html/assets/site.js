// The site's script: the theme switch on every page and the search of
// search.html, in one site or, from a catalogue, in every site it lists.
// Everything else works without it.
(function () {
  "use strict";

  var THEMES = [
    ["", "System theme"],
    ["light", "Light"],
    ["dark", "Dark"],
    ["dos", "DOS blue"],
  ];
  var KEY = "lorvane-html-theme";

  function storedTheme() {
    try {
      return window.localStorage.getItem(KEY) || "";
    } catch (e) {
      return "";
    }
  }
  function applyTheme(name) {
    if (name) {
      document.documentElement.setAttribute("data-theme", name);
    } else {
      document.documentElement.removeAttribute("data-theme");
    }
  }
  function storeTheme(name) {
    try {
      if (name) {
        window.localStorage.setItem(KEY, name);
      } else {
        window.localStorage.removeItem(KEY);
      }
    } catch (e) {
      // No storage (a private window): the pick lasts for this page.
    }
  }
  // Before the body is drawn, so that a page never shows the wrong theme.
  applyTheme(storedTheme());

  function themeSwitch() {
    var slot = document.querySelector(".theme-slot");
    if (!slot) return;
    var select = document.createElement("select");
    select.id = "theme";
    select.setAttribute("aria-label", "Theme");
    THEMES.forEach(function (t) {
      var option = document.createElement("option");
      option.value = t[0];
      option.textContent = t[1];
      select.appendChild(option);
    });
    select.value = storedTheme();
    select.addEventListener("change", function () {
      applyTheme(select.value);
      storeTheme(select.value);
    });
    slot.appendChild(select);
  }

  // ---- Search ----------------------------------------------------------

  var MAX_RESULTS = 200;
  var CONTEXT = 40;

  function words(query) {
    return query
      .toLowerCase()
      .split(/\s+/)
      .filter(function (w) {
        return w.length > 0;
      });
  }
  function count(haystack, word) {
    var n = 0;
    for (var at = haystack.indexOf(word); at >= 0; at = haystack.indexOf(word, at + word.length)) {
      ++n;
    }
    return n;
  }
  // The text around the first hit of any word, with the hits marked.
  function context(text, ws) {
    var lower = text.toLowerCase();
    var first = -1;
    ws.forEach(function (w) {
      var at = lower.indexOf(w);
      if (at >= 0 && (first < 0 || at < first)) first = at;
    });
    if (first < 0) return null;
    var start = Math.max(0, first - CONTEXT);
    var end = Math.min(text.length, first + CONTEXT * 2);
    var piece = text.slice(start, end).replace(/\n/g, " ");
    var lowerPiece = piece.toLowerCase();
    var span = document.createElement("span");
    span.className = "context";
    var pos = 0;
    while (pos < piece.length) {
      var next = -1;
      var len = 0;
      ws.forEach(function (w) {
        var at = lowerPiece.indexOf(w, pos);
        if (at >= 0 && (next < 0 || at < next)) {
          next = at;
          len = w.length;
        }
      });
      if (next < 0) {
        span.appendChild(document.createTextNode(piece.slice(pos)));
        break;
      }
      span.appendChild(document.createTextNode(piece.slice(pos, next)));
      var mark = document.createElement("mark");
      mark.textContent = piece.slice(next, next + len);
      span.appendChild(mark);
      pos = next + len;
    }
    if (start > 0) span.insertBefore(document.createTextNode("\u2026"), span.firstChild);
    if (end < text.length) span.appendChild(document.createTextNode("\u2026"));
    return span;
  }

  // The search indexes of the catalogue's sites, one script after the
  // other (a page from disk may load scripts but not fetch files), with
  // each address made relative to the catalogue and the site's title added.
  function loadCatalogue(sites, done) {
    var all = [];
    var i = 0;
    function next() {
      if (i >= sites.length) {
        done(all);
        return;
      }
      var site = sites[i++];
      window.lorvaneSearchIndex = undefined;
      var script = document.createElement("script");
      script.src = site[0] + "/search-index.js";
      script.onload = function () {
        (window.lorvaneSearchIndex || []).forEach(function (e) {
          all.push([site[0] + "/" + e[0], e[1] + " \u2014 " + site[1], e[2]]);
        });
        next();
      };
      script.onerror = next;
      document.head.appendChild(script);
    }
    next();
  }

  function search() {
    var params = new URLSearchParams(window.location.search);
    if (window.lorvaneCatalogue && words(params.get("q") || "").length > 0) {
      var status = document.getElementById("search-status");
      if (status) status.textContent = "Reading the search indexes\u2026";
      loadCatalogue(window.lorvaneCatalogue, show);
    } else {
      show(window.lorvaneSearchIndex || []);
    }
  }

  function show(index) {
    var results = document.getElementById("results");
    var status = document.getElementById("search-status");
    var input = document.getElementById("q");
    var titlesOnly = document.getElementById("titles");
    if (!results || !status || !input) return;
    var params = new URLSearchParams(window.location.search);
    var query = params.get("q") || "";
    input.value = query;
    if (titlesOnly) titlesOnly.checked = params.get("titles") === "1";
    var ws = words(query);
    if (ws.length === 0) {
      status.textContent = "Type words to find screens that hold all of them.";
      return;
    }
    var hits = [];
    index.forEach(function (entry, position) {
      var title = entry[1].toLowerCase();
      var text = entry[2].toLowerCase();
      var inTitle = ws.every(function (w) {
        return title.indexOf(w) >= 0;
      });
      var inText =
        !(titlesOnly && titlesOnly.checked) &&
        ws.every(function (w) {
          return text.indexOf(w) >= 0 || title.indexOf(w) >= 0;
        });
      if (!inTitle && !inText) return;
      var score = 0;
      ws.forEach(function (w) {
        score += count(text, w);
      });
      hits.push({ entry: entry, inTitle: inTitle, score: score, position: position });
    });
    hits.sort(function (a, b) {
      if (a.inTitle !== b.inTitle) return a.inTitle ? -1 : 1;
      if (a.score !== b.score) return b.score - a.score;
      return a.position - b.position;
    });
    status.textContent =
      hits.length === 0
        ? "No screen holds " + ws.join(" ") + "."
        : hits.length + (hits.length === 1 ? " screen" : " screens") +
          (hits.length > MAX_RESULTS ? ", the first " + MAX_RESULTS + " shown" : "") + ".";
    hits.slice(0, MAX_RESULTS).forEach(function (hit) {
      var li = document.createElement("li");
      var a = document.createElement("a");
      a.href = hit.entry[0];
      a.textContent = hit.entry[1];
      li.appendChild(a);
      var ctx = context(hit.entry[2], ws);
      if (ctx) li.appendChild(ctx);
      results.appendChild(li);
    });
  }

  document.addEventListener("DOMContentLoaded", function () {
    themeSwitch();
    search();
  });
})();
