if(window.selvarin){window.selvarin.shell={};}
